// The list half of the Notes window: header, filters and the grid, with its empty states.
import { useEffect, useMemo, useState } from 'react';
import { windowApi } from '../../../../bridge/api/window';
import type { Note } from '../../../../bridge/commands';
import { logger, logFailure } from '../../../../lib/logger';
import { ListenEmptyState } from '../../../listen/ListenEmptyState';
import { hasActiveFilters } from '../noteList';
import type { NoteActions } from '../NoteMenu';
import type { SidebarSelection, Translate, ViewMode } from '../types';
import type { NotesData } from '../useNotesData';
import { readViewMode, writeViewMode } from '../viewMode';
import { FiltersBar } from './FiltersBar';
import { HeaderBar, sectionTitle, type Section } from './HeaderBar';
import { NotesGrid } from './NotesGrid';

export interface NotesListViewProps {
  t: Translate;
  data: NotesData;
  onSelectionChange: (s: SidebarSelection) => void;
  onOpen: (note: Note) => void;
  onCreate: () => void;
  onImport: () => void;
  onDeleteRequest: (note: Note) => void;
}

export function NotesListView({ t, data, onSelectionChange, onOpen, onCreate, onImport, onDeleteRequest }: NotesListViewProps) {
  const [viewMode, setViewMode] = useState<ViewMode>(readViewMode);
  const { filters } = data;
  const section: Section = filters.view !== 'all' ? filters.view : filters.tab !== 'all' ? filters.tab : 'all';
  const folder = filters.folderId ? data.folders.find((f) => f.id === filters.folderId) : undefined;

  // The sidebar's highlight follows the filters while no folder is chosen.
  useEffect(() => {
    if (!filters.folderId) onSelectionChange(section);
  }, [filters.folderId, section, onSelectionChange]);

  const actions: NoteActions = useMemo(
    () => ({
      onToggleFavorite: (note) => void data.updateNote(note.id, { favorite: !note.favorite }).catch(logFailure('❌ favourite not changed')),
      onToggleArchive: (note) => void data.updateNote(note.id, { archived: !note.archived }).catch(logFailure('❌ archive not changed')),
      onDelete: onDeleteRequest,
      onMove: (note, folderId) => void data.moveNoteToFolder(note.id, folderId).catch(logFailure('❌ note not moved')),
      onDetach: (note) =>
        void windowApi.openDetachedNoteWindow({ noteId: note.id, title: note.title ?? '' }).catch((e: unknown) => logger.warn('Detached note window failed', { error: e })),
    }),
    [data, onDeleteRequest],
  );

  let empty;
  if (hasActiveFilters(filters)) empty = <ListenEmptyState title={t('notes', 'no_filtered_notes', 'No notes match these filters')} description={t('notes', 'no_filtered_notes_help', 'Try another search, tag or status filter.')} />;
  else if (section === 'favorites') empty = <ListenEmptyState title={t('notes', 'no_favorites', 'No favorites yet')} description={t('notes', 'no_favorites_help', "Open a note's ⋯ menu and choose Add to favorites.")} />;
  else if (section === 'archived')
    empty = <ListenEmptyState title={t('notes', 'no_archived', 'No archived notes')} description={t('notes', 'no_archived_help', 'Notes you archive leave your lists and wait here. You can bring them back anytime.')} />;
  else if (filters.tab === 'manual')
    empty = (
      <ListenEmptyState
        title={t('notes', 'manual_empty_state', 'No notes of your own yet')}
        description={t('notes', 'manual_empty_help', 'Write a note yourself, or import notes you already have.')}
        actionLabel={t('notes', 'create_manual_note', 'Create note')}
        onAction={onCreate}
      />
    );
  else
    empty = (
      <ListenEmptyState
        title={t('notes', 'auto_empty_state', 'No notes from Listen yet')}
        description={t('notes', 'auto_empty_help', 'A note is written for you at the end of each Listen session: the summary, the questions and the answers.')}
        actionLabel={t('notes', 'open_listen', 'Open Listen')}
        onAction={() => void windowApi.openListenWindow().catch(logFailure('❌ open_listen_window failed'))}
      />
    );

  return (
    <section className="notes-list-view">
      <HeaderBar t={t} title={folder ? folder.name : sectionTitle(t, section)} count={data.filteredNotes.length} onCreate={onCreate} onImport={onImport} />
      <FiltersBar
        t={t}
        filters={filters}
        setFilters={data.setFilters}
        tags={data.tags}
        onCreateTag={(name) => void data.createTag(name).catch(logFailure('❌ tag not created'))}
        onDeleteTag={(tag) => void data.deleteTag(tag.id).catch(logFailure('❌ tag not deleted'))}
        viewMode={viewMode}
        onViewMode={(mode) => {
          setViewMode(mode);
          writeViewMode(mode);
        }}
      />
      <NotesGrid
        t={t}
        notes={data.filteredNotes}
        folders={data.folders}
        viewMode={viewMode}
        isLoading={data.isLoading}
        loadError={data.loadError}
        empty={empty}
        actions={actions}
        onOpen={onOpen}
        onRetry={() => void data.refetch()}
      />
    </section>
  );
}
