import type { Prompt } from "../data/types";
import type { PromptListProps } from "./PromptGrid";
import { FavoriteButton, PromptActions } from "./PromptActions";
import { formatFullTime, formatRelativeTime } from "./relativeTime";
import { TagChip } from "./TagChip";

const HEAD = "px-6 py-3 text-xs font-medium uppercase tracking-wider text-gray-500";

/** The prompts as table rows, one per prompt in list order. */
export function PromptTable({
  prompts,
  onFavoriteToggle,
  onCopy,
  onEdit,
  onDelete,
}: PromptListProps) {
  return (
    <div class="w-full overflow-x-auto">
      <table class="w-full">
        <thead class="bg-gray-50 text-left">
          <tr>
            <th class={HEAD}>提示词</th>
            <th class={HEAD}>标签</th>
            <th class={`${HEAD} min-w-[120px]`}>修改日期</th>
            <th class={`${HEAD} text-center`}>收藏</th>
            <th class={`${HEAD} text-right`}>操作</th>
          </tr>
        </thead>
        <tbody class="divide-y divide-gray-200 bg-white">
          {prompts.map((prompt: Prompt) => (
            <tr key={prompt.id} class="transition-colors hover:bg-gray-50">
              <td class="px-6 py-4">
                <div class="text-sm font-medium text-gray-800">{prompt.title}</div>
                <div class="line-clamp-1 text-sm text-gray-500">{prompt.content}</div>
              </td>
              <td class="px-6 py-4">
                <div class="flex flex-wrap gap-1">
                  {prompt.tags.map((tag) => (
                    <TagChip key={tag.id} tag={tag} />
                  ))}
                </div>
              </td>
              <td
                class="min-w-[120px] px-6 py-4 text-sm text-gray-500"
                title={formatFullTime(prompt.dateModified)}
              >
                {formatRelativeTime(prompt.dateModified)}
              </td>
              <td class="px-6 py-4 text-center">
                <FavoriteButton
                  isFavorite={prompt.isFavorite}
                  onToggle={() => onFavoriteToggle(prompt.id)}
                />
              </td>
              <td class="px-6 py-4 text-right">
                <PromptActions
                  onCopy={() => onCopy(prompt.id)}
                  onEdit={() => onEdit(prompt)}
                  onDelete={() => onDelete(prompt.id)}
                />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
