// Injected at document start into the app's pages: the only way a page reaches the host.
(() => {
  if (window.__QUILLORY__ || !window.webkit || !window.webkit.messageHandlers.quillory) {
    return;
  }
  const channel = window.webkit.messageHandlers.quillory;
  const handlers = new Map();
  let nextId = 1;

  // Every failure reaches the page as a plain string, never an Error object.
  const asText = (reason) =>
    typeof reason === 'string'
      ? reason
      : reason && typeof reason.message === 'string'
        ? reason.message
        : String(reason);

  const invoke = async (cmd, args = {}) => {
    let answer;
    try {
      answer = JSON.parse(await channel.postMessage(JSON.stringify({ cmd, args })));
    } catch (reason) {
      throw asText(reason);
    }
    if (Object.prototype.hasOwnProperty.call(answer, 'err')) {
      throw answer.err;
    }
    return answer.ok;
  };

  const listen = async (event, handler) => {
    let forEvent = handlers.get(event);
    if (!forEvent) {
      forEvent = new Map();
      handlers.set(event, forEvent);
    }
    const id = nextId++;
    forEvent.set(id, handler);
    if (forEvent.size === 1) {
      try {
        await invoke('event.listen', { event });
      } catch (reason) {
        forEvent.delete(id);
        throw reason;
      }
    }
    return async () => {
      if (forEvent.delete(id) && forEvent.size === 0 && handlers.get(event) === forEvent) {
        handlers.delete(event);
        await invoke('event.unlisten', { event });
      }
    };
  };

  const emit = (event, payload = null) => invoke('event.emit', { event, payload });

  // Called by the host for each event this page listens to.
  const dispatch = (event, payload) => {
    const forEvent = handlers.get(event);
    if (!forEvent) {
      return;
    }
    for (const handler of [...forEvent.values()]) {
      try {
        handler({ event, payload });
      } catch (reason) {
        console.error(reason);
      }
    }
  };

  Object.defineProperty(window, '__QUILLORY__', {
    value: Object.freeze({ invoke, listen, emit, dispatch }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
