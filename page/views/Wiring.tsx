export function Wiring() {
  return (
    <main class="flex h-screen items-center justify-center bg-gray-50">
      <h1 class="text-xl font-semibold text-primary-600">Quillory</h1>
    </main>
  );
}
