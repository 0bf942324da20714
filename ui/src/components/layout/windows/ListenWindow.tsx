// The Listen window (loaded on first use).
import { PendingScreen } from './PendingScreen';

export default function ListenWindow() {
  return <PendingScreen />;
}
