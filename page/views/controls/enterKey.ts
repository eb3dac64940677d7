// While an input method composes (Chinese pinyin, for one), Enter commits the composition and
// must not act on the field. WebKit reports that Enter with key code 229.
export function isPlainEnter(event: KeyboardEvent): boolean {
  return event.key === "Enter" && !event.isComposing && event.keyCode !== 229;
}
