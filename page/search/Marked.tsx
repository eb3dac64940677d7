import { markMatches } from "./search";

/**
 * The text with what the search terms found in it marked; a body is marked as the search reads
 * it, without readings.
 */
export function Marked({
  text,
  terms,
  isBody = false,
}: {
  text: string;
  terms: string[];
  isBody?: boolean;
}) {
  if (terms.length === 0) {
    return <>{text}</>;
  }
  return (
    <>
      {markMatches(text, terms, { readings: !isBody }).map((segment, i) =>
        segment.marked ? (
          <mark key={i} class="rounded-sm bg-yellow-200 text-inherit">
            {segment.text}
          </mark>
        ) : (
          segment.text
        ),
      )}
    </>
  );
}
