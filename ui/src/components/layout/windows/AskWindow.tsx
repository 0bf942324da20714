// The Ask window (loaded on first use).
import { PendingScreen } from './PendingScreen';

export default function AskWindow() {
  return <PendingScreen />;
}
