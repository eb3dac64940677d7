#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace quillory::bench {

// Google Benchmark's start, with the runs of all rows in random order, so that a change in the
// machine's load weighs on a row and its reference alike; a flag given on the command line still
// decides, as over the defaults given. Answers false when the command line holds an argument it
// does not know.
inline bool initialize_interleaved(int argc, char** argv,
                                   std::initializer_list<std::string> defaults = {}) {
  std::vector<std::string> flags{"--benchmark_enable_random_interleaving=true"};
  flags.insert(flags.end(), defaults);
  std::vector<char*> arguments(argv, argv + argc);
  for (auto flag = flags.rbegin(); flag != flags.rend(); ++flag) {
    arguments.insert(arguments.begin() + 1, flag->data());
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  return !benchmark::ReportUnrecognizedArguments(count, arguments.data());
}

// The console output, keeping each row's median (by its name, "BM_Read/full_list" or
// "BM_Keys/200000") for the comparisons that a subclass prints after the table.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does by default.
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // A single run has no aggregates: it is its own median.
      const bool median =
          run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions == 1;
      if (median && !run.error_occurred) {
        const auto& name = run.run_name;
        medians_[name.function_name + (name.args.empty() ? "" : "/" + name.args)] =
            run.GetAdjustedRealTime();
        repetitions_ = run.repetitions;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  std::map<std::string, double> medians_;
  // How many runs each median is of.
  benchmark::IterationCount repetitions_ = 0;
};

inline std::string cpu_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.starts_with("model name")) {
      return line.substr(line.find(':') + 2);
    }
  }
  return "unknown";
}

// What the figures were taken on, in the table's heading.
inline void describe_machine() {
  utsname system{};
  uname(&system);
  benchmark::AddCustomContext("cpu_model", cpu_model());
  benchmark::AddCustomContext("kernel", std::string(system.sysname) + " " + system.release);
  benchmark::AddCustomContext("sqlite", sqlite3_libversion());
}

}  // namespace quillory::bench
