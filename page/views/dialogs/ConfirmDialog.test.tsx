import { fireEvent, render, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";

describe("ConfirmDialog", () => {
  it("draws nothing while closed", () => {
    const { container } = render(
      <ConfirmDialog isOpen={false} title="T" message="M" onConfirm={vi.fn()} onCancel={vi.fn()} />,
    );
    expect(container.innerHTML).toBe("");
  });

  it("offers 取消 and 确认 by default and reports each answer", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog
        isOpen
        title="确认删除"
        message="确定吗？"
        onConfirm={onConfirm}
        onCancel={onCancel}
      />,
    );
    expect(screen.getByRole("heading").textContent).toBe("确认删除");
    fireEvent.click(screen.getByText("取消"));
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("确认"));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("answers Escape as the cancelling button; the backdrop and other keys leave it open", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog
        isOpen
        title="T"
        message="M"
        confirmText="删除"
        onConfirm={onConfirm}
        onCancel={onCancel}
      />,
    );
    const backdrop = screen.getByRole("alertdialog").parentElement!;
    fireEvent.click(backdrop);
    fireEvent.keyDown(document, { key: "Enter" });
    fireEvent.keyDown(document.activeElement!, { key: "x" });
    expect(onCancel).not.toHaveBeenCalled();
    // An input method's Escape ends its composition, not the dialog.
    fireEvent.keyDown(document.activeElement!, { key: "Escape", isComposing: true });
    expect(onCancel).not.toHaveBeenCalled();

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(screen.getByText("删除").className).toContain("bg-red-600");
  });
});
