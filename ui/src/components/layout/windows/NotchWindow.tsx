// The notch message window.
import { PendingScreen } from './PendingScreen';

export function NotchWindow() {
  return <PendingScreen />;
}
