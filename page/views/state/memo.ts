import { Component, createElement, type FunctionComponent } from "preact";

/**
 * The component, drawn again only when one of its props is no longer the same value (`===`).
 * Preact's own `memo` comes with preact/compat, whose import also installs compat's hooks that
 * rewrite the props of every element on the page.
 */
export function memo<P extends object>(draw: FunctionComponent<P>): FunctionComponent<P> {
  class Memo extends Component<P> {
    override shouldComponentUpdate(next: P) {
      const before = this.props as Record<string, unknown>;
      const after = next as Record<string, unknown>;
      const keys = Object.keys(after);
      return (
        keys.length !== Object.keys(before).length || keys.some((key) => before[key] !== after[key])
      );
    }

    override render(props: P) {
      return createElement(draw, props);
    }
  }
  return Memo as unknown as FunctionComponent<P>;
}
