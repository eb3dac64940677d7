import { useId } from "preact/hooks";

export interface SwitchRowProps {
  label: string;
  hint: string;
  checked: boolean;
  /** While its state is unknown the switch cannot be changed. */
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}

/** One setting of the settings dialog: its name and hint, and a switch for it. */
export function SwitchRow({ label, hint, checked, disabled = false, onChange }: SwitchRowProps) {
  const labelId = useId();
  const hintId = useId();
  return (
    <div class="flex items-center justify-between py-3">
      <div>
        <p id={labelId} class="text-gray-800">
          {label}
        </p>
        <p id={hintId} class="text-sm text-gray-500">
          {hint}
        </p>
      </div>
      <label class="relative inline-flex cursor-pointer items-center">
        <input
          type="checkbox"
          class="peer sr-only"
          aria-labelledby={labelId}
          aria-describedby={hintId}
          checked={checked}
          disabled={disabled}
          onChange={(event) => onChange(event.currentTarget.checked)}
        />
        <span class="relative h-6 w-11 rounded-full bg-gray-200 after:absolute after:start-[2px] after:top-[2px] after:h-5 after:w-5 after:rounded-full after:border after:border-gray-300 after:bg-white after:transition-all after:content-[''] peer-checked:bg-blue-600 peer-checked:after:translate-x-full peer-checked:after:border-white peer-focus:ring-4 peer-focus:ring-blue-300 peer-disabled:cursor-not-allowed peer-disabled:opacity-50 rtl:peer-checked:after:-translate-x-full dark:after:border-gray-600 dark:after:bg-gray-700" />
      </label>
    </div>
  );
}
