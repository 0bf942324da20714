// The permissions screen.
import { PendingScreen } from './PendingScreen';

export function PermissionsWindow() {
  return <PendingScreen />;
}
