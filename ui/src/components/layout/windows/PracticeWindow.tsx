// The Practice window (loaded on first use).
import { PendingScreen } from './PendingScreen';

export default function PracticeWindow() {
  return <PendingScreen />;
}
