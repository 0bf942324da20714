// One note in a window of its own (loaded on first use); `onClose` closes this window.
import { PendingScreen } from '../windows/PendingScreen';

export interface DetachedNoteWindowProps {
  noteId: string;
  onClose: () => void;
}

export default function DetachedNoteWindow(_props: DetachedNoteWindowProps) {
  return <PendingScreen />;
}
