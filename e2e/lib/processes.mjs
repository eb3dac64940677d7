// The processes of a running program: its own and its descendants' (the web view's processes).
import { readdir, readFile } from "node:fs/promises";

// The program's process and all its descendants (the web view's web and network processes).
export async function processTree(pid) {
  const children = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => null);
    if (stat === null) continue;
    // The name in parentheses may hold spaces; the parent's pid is the second field after it.
    const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
  }
  const tree = [pid];
  for (let index = 0; index < tree.length; index++) {
    tree.push(...(children.get(tree[index]) ?? []));
  }
  return tree;
}

/** The environment a process started with, as a Map. */
export async function processEnvironment(pid) {
  const entries = (await readFile(`/proc/${pid}/environ`, "utf8")).split("\0").filter(Boolean);
  return new Map(
    entries.map((entry) => [
      entry.slice(0, entry.indexOf("=")),
      entry.slice(entry.indexOf("=") + 1),
    ]),
  );
}

/** The name the kernel keeps for a process (at most 15 characters). */
export async function processName(pid) {
  return (await readFile(`/proc/${pid}/comm`, "utf8")).trim();
}
