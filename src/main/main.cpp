#include "lib/app.h"

int main(int argc, char** argv) {
  quillory::run(argc, argv);
}
