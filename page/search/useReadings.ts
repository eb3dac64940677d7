import { useEffect, useState } from "preact/hooks";
import { onReadings, readingsLoaded } from "./search";

/**
 * Whether the pinyin readings are in: a search answered before them is answered again when they
 * come. Only waits: the list's indexing loads them, after the first paint.
 */
export function useReadings(): boolean {
  const [loaded, setLoaded] = useState(readingsLoaded);
  useEffect(() => (loaded ? undefined : onReadings(() => setLoaded(true))), []);
  return loaded;
}
