// The Notes window (loaded on first use).
import { PendingScreen } from './PendingScreen';

export default function NotesWindow() {
  return <PendingScreen />;
}
