import { useCallback, useRef, useState } from "preact/hooks";

export type Dispatch<A> = (action: A) => void;

export interface Store<S, A> {
  /** The state as last drawn. */
  state: S;
  dispatch: Dispatch<A>;
  /**
   * The state with every action dispatched so far, drawn or not: what an operation that ends
   * after an await works on, and what tells a second click from the first before it is drawn.
   */
  getState: () => S;
}

/** A reducer whose current state can be read between dispatches, not only at drawing. */
export function useStore<S, A>(reducer: (state: S, action: A) => S, initial: S): Store<S, A> {
  const current = useRef(initial);
  const [state, setState] = useState(initial);
  const dispatch = useCallback((action: A) => {
    current.current = reducer(current.current, action);
    setState(current.current);
  }, []);
  const getState = useCallback(() => current.current, []);
  return { state, dispatch, getState };
}
