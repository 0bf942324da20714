import { Plus, Upload } from 'lucide-react';
import type { Translate } from '../types';

export type Section = 'all' | 'auto' | 'manual' | 'favorites' | 'archived';

export function sectionTitle(t: Translate, section: Section): string {
  switch (section) {
    case 'auto':
      return t('notes', 'tab_automatic', 'From Listen');
    case 'manual':
      return t('notes', 'tab_manual', 'My notes');
    case 'favorites':
      return t('notes', 'sidebar_favorites', 'Favorites');
    case 'archived':
      return t('notes', 'sidebar_archived', 'Archived');
    default:
      return t('notes', 'sidebar_all_notes', 'All notes');
  }
}

export function HeaderBar({ t, title, count, onCreate, onImport }: { t: Translate; title: string; count: number; onCreate: () => void; onImport: () => void }) {
  return (
    <header className="notes-header">
      <div>
        <h1 className="notes-header-title">{title}</h1>
        <span className="notes-count">
          {count} {count === 1 ? t('notes', 'note_count_singular', 'note') : t('notes', 'note_count_plural', 'notes')}
        </span>
      </div>
      <div className="notes-header-actions">
        <button type="button" className="notes-button" onClick={onImport}>
          <Upload size={14} /> {t('import', 'import_notes', 'Import notes')}
        </button>
        <button type="button" className="notes-button primary" onClick={onCreate}>
          <Plus size={14} /> {t('notes', 'create_note', 'Create note')}
        </button>
      </div>
    </header>
  );
}
