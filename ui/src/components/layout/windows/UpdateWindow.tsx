// The update screen.
import { PendingScreen } from './PendingScreen';

export function UpdateWindow() {
  return <PendingScreen />;
}
