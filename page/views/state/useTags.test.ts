import { act, renderHook, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getAllTags } from "../../data/tags";
import type { TagWithCount } from "../../data/types";
import { deferred } from "../testing/deferred";
import { useTags } from "./useTags";

vi.mock("../../data/tags", () => ({ getAllTags: vi.fn() }));

const work: TagWithCount = { id: "t-work", name: "Work", color: "#3B82F6", count: 2 };

afterEach(() => {
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe("useTags", () => {
  it("reads the tags once at start and keeps the last list when a read fails", async () => {
    vi.mocked(getAllTags).mockResolvedValueOnce([work]).mockRejectedValueOnce("busy");
    const { result } = renderHook(() => useTags());
    expect(result.current.isLoading).toBe(true);
    await waitFor(() => expect(result.current.tags).toEqual([work]));
    expect(result.current.isLoading).toBe(false);

    let read: boolean | undefined;
    await act(async () => {
      read = await result.current.reload();
    });
    expect(read).toBe(false);
    expect(result.current.tags).toEqual([work]);
    expect(getAllTags).toHaveBeenCalledTimes(2);
  });

  it("orders the tags as Chinese readers do, by pinyin, not by code point", async () => {
    const named = (name: string) => ({ ...work, id: name, name });
    vi.mocked(getAllTags).mockResolvedValueOnce(["周报", "English", "翻译", "啊"].map(named));
    const { result } = renderHook(() => useTags());
    await waitFor(() =>
      expect(result.current.tags.map((tag) => tag.name)).toEqual(["啊", "翻译", "周报", "English"]),
    );
  });

  it("shows the newest read when reads answer out of order", async () => {
    const older = deferred<TagWithCount[]>();
    vi.mocked(getAllTags)
      .mockReturnValueOnce(older.promise)
      .mockResolvedValueOnce([{ ...work, count: 3 }]);
    const { result } = renderHook(() => useTags());
    await act(async () => {
      await result.current.reload();
    });
    expect(result.current.tags).toEqual([{ ...work, count: 3 }]);

    await act(async () => older.resolve([work]));
    expect(result.current.tags).toEqual([{ ...work, count: 3 }]);
  });
});
