// The page's search module (page/search/search.ts) in Node, compiled by Vite as the page's build
// compiles it, so a benchmark searches exactly as the page does.
import { join } from "node:path";
import { createServer } from "vite";
import { root } from "../e2e/lib/desktop.mjs";

export async function withSearchModule(work) {
  const vite = await createServer({
    configFile: join(root, "vite.config.ts"),
    server: { middlewareMode: true },
    appType: "custom",
    logLevel: "error",
  });
  try {
    const search = await vite.ssrLoadModule("/search/search.ts");
    await search.loadReadings();
    return await work(search);
  } finally {
    await vite.close();
  }
}
