/** Logs a failed operation's reason, and its stack when the reason carries one. */
export function logFailure(prefix: string, reason: unknown): void {
  console.error(prefix, reason);
  if (reason instanceof Error && reason.stack) {
    console.error("Stack trace:", reason.stack);
  }
}
