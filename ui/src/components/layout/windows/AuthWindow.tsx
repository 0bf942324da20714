// The sign-in screen.
import { PendingScreen } from './PendingScreen';

export function AuthWindow() {
  return <PendingScreen />;
}
