import { render, screen, waitFor } from "@testing-library/preact";
import { expect, it, vi } from "vitest";

it("draws its component again when the readings come, and only waits for them", async () => {
  // A page that has not loaded them yet.
  vi.resetModules();
  const { useReadings } = await import("./useReadings");
  const search = await import("./search");
  function Probe() {
    return <p>{useReadings() ? "with readings" : "without"}</p>;
  }
  render(<Probe />);
  await new Promise((done) => setTimeout(done, 50));
  expect(screen.getByText("without")).toBeTruthy();
  expect(search.readingsLoaded()).toBe(false);
  await search.loadReadings();
  await waitFor(() => expect(screen.getByText("with readings")).toBeTruthy());
});

it("is loaded by indexing a list after its paint, not by an empty list", async () => {
  vi.resetModules();
  const search = await import("./search");
  const index = search.createSearch<{ title: string }>(({ title }) => ({
    title,
    tags: [],
    content: "",
  }));
  search.prepareLater(index, []);
  await new Promise((done) => setTimeout(done, 100));
  expect(search.readingsLoaded()).toBe(false);
  search.prepareLater(index, [{ title: "周报" }]);
  await waitFor(() => expect(search.readingsLoaded()).toBe(true));
  expect(index.filter([{ title: "周报" }], "zb")).toHaveLength(1);
});
