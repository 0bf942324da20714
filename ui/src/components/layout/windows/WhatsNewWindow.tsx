// The what's-new screen.
import { PendingScreen } from './PendingScreen';

export function WhatsNewWindow() {
  return <PendingScreen />;
}
