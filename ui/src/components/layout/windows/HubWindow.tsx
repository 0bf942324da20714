// The main bar of the main window.
import { PendingScreen } from './PendingScreen';

export function HubWindow() {
  return <PendingScreen />;
}
