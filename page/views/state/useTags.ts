import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { getAllTags } from "../../data/tags";
import type { TagWithCount } from "../../data/types";
import { log } from "../../log";
import { compareNames } from "../list/promptOrder";

export interface LibraryTags {
  /** Every stored tag with its prompt count, by name as Chinese readers order names. */
  tags: TagWithCount[];
  /** The first read has not answered yet. */
  isLoading: boolean;
  /**
   * Reads the tags again (one statement); true when that succeeded. Reads may overlap: only the
   * newest one started sets the list, so an older answer never replaces a newer one.
   */
  reload: () => Promise<boolean>;
}

/** The page's one copy of the tag list, read at start and after every change of the library. */
export function useTags(): LibraryTags {
  const [tags, setTags] = useState<TagWithCount[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const latest = useRef(0);

  const reload = useCallback(async () => {
    const read = ++latest.current;
    try {
      const loaded = await getAllTags();
      if (read === latest.current) {
        setTags([...loaded].sort((a, b) => compareNames(a.name, b.name)));
      }
      return true;
    } catch (error) {
      log.error("加载标签失败:", error);
      return false;
    } finally {
      if (read === latest.current) {
        setIsLoading(false);
      }
    }
  }, []);

  useEffect(() => void reload(), [reload]);

  return { tags, isLoading, reload };
}
