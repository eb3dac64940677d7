import { DialogFrame } from "./DialogFrame";

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  /** The confirmed action runs: the confirming button is disabled and says so. */
  isBusy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/**
 * A yes-or-no question before a deletion or a loss. It never closes itself: its owner does. The
 * focus starts on the cancelling button, the safe answer, which Escape also gives.
 */
export function ConfirmDialog({
  isOpen,
  title,
  message,
  confirmText = "确认",
  cancelText = "取消",
  isBusy = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  if (!isOpen) {
    return null;
  }
  return (
    <DialogFrame title={title} look="question" role="alertdialog" onEscape={onCancel}>
      <div class="min-h-0 overflow-y-auto">
        <div class="p-5">
          <p class="text-sm text-gray-600">{message}</p>
        </div>
        <div class="flex justify-end gap-3 p-4">
          <button
            type="button"
            data-autofocus
            class="rounded-md border border-gray-300 bg-white px-4 py-2 text-sm font-medium text-gray-700 shadow-sm transition-colors hover:bg-gray-50 focus:outline-none focus:ring-2 focus:ring-blue-500 focus:ring-offset-2"
            onClick={onCancel}
          >
            {cancelText}
          </button>
          <button
            type="button"
            class="rounded-md border border-transparent bg-red-600 px-4 py-2 text-sm font-medium text-white shadow-sm transition-colors hover:bg-red-700 focus:outline-none focus:ring-2 focus:ring-red-500 focus:ring-offset-2 disabled:cursor-default disabled:opacity-60"
            disabled={isBusy}
            aria-busy={isBusy}
            onClick={onConfirm}
          >
            {isBusy ? `${confirmText}中...` : confirmText}
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
