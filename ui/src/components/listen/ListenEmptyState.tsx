// An empty list's block: a title, a description and, when given, one action.
import type { ReactNode } from 'react';

export interface ListenEmptyStateProps {
  title: string;
  description: string;
  actionLabel?: string;
  onAction?: () => void;
  example?: ReactNode;
  hint?: string;
}

export function ListenEmptyState({ title, description, actionLabel, onAction, example, hint }: ListenEmptyStateProps) {
  return (
    <div className="empty-state" role="status">
      <h3 className="empty-state-title">{title}</h3>
      <p className="empty-state-text">{description}</p>
      {example && <div className="empty-state-example">{example}</div>}
      {actionLabel && onAction && (
        <button type="button" className="notes-button primary no-drag" onClick={onAction}>
          {actionLabel}
        </button>
      )}
      {hint && <p className="empty-state-hint">{hint}</p>}
    </div>
  );
}
