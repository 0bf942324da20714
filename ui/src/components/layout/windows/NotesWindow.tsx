// The Notes window (loaded on first use): the sidebar and the notes panel, resizable from its corner.
import { useCallback, useState } from 'react';
import { windowApi } from '../../../bridge/api/window';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { useLocale } from '../../../i18n/useLocale';
import { ResizeHandle } from '../../common/ResizeHandle';
import { NotesPanel } from '../../features/notes/NotesPanel';
import { NotesSidebar } from '../../features/notes/NotesSidebar';
import type { SidebarSelection } from '../../features/notes/types';
import { useNotesData } from '../../features/notes/useNotesData';
import '../../features/notes/notes.css';
import { logFailure } from '../../../lib/logger';

const BOUNDS = { minWidth: 760, maxWidth: 1600, minHeight: 480, maxHeight: 1100 };

export default function NotesWindow() {
  const { t } = useLocale();
  const data = useNotesData(t('notes', 'untitled_note', 'Untitled note'), t('notes', 'loading_error', 'Unable to load notes'));
  const [selection, setSelection] = useState<SidebarSelection>('all');
  const onSelectionChange = useCallback((s: SidebarSelection) => setSelection(s), []);
  // The window's own layer: below every dialog and popover it opens.
  useEscapeLayer(() => void windowApi.closeNotesWindow().catch(logFailure('❌ close_notes_window failed')));
  return (
    <div className="notes-window">
      <NotesSidebar t={t} data={data} selection={selection} onSelect={onSelectionChange} />
      <NotesPanel t={t} notesData={data} sidebarSelection={selection} onSelectionChange={onSelectionChange} />
      <ResizeHandle bounds={BOUNDS} />
    </div>
  );
}
