import type { Prompt } from "../data/types";
import { PromptCard } from "./PromptCard";

export interface PromptListProps {
  prompts: Prompt[];
  onFavoriteToggle: (id: string) => void;
  onCopy: (id: string) => void;
  onEdit: (prompt: Prompt) => void;
  onDelete: (id: string) => void;
}

/** The cards: one column below 768px of window width, two from 768px, three from 1024px. */
export function PromptGrid({
  prompts,
  onFavoriteToggle,
  onCopy,
  onEdit,
  onDelete,
}: PromptListProps) {
  return (
    <div class="grid grid-cols-1 gap-4 p-6 md:grid-cols-2 lg:grid-cols-3">
      {prompts.map((prompt) => (
        <PromptCard
          key={prompt.id}
          id={prompt.id}
          title={prompt.title}
          content={prompt.content}
          tags={prompt.tags}
          isFavorite={prompt.isFavorite}
          dateModified={prompt.dateModified}
          onFavoriteToggle={onFavoriteToggle}
          onCopy={onCopy}
          onEdit={() => onEdit(prompt)}
          onDelete={onDelete}
        />
      ))}
    </div>
  );
}
