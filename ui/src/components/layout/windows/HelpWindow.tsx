// The shortcut sheet.
import { PendingScreen } from './PendingScreen';

export function HelpWindow() {
  return <PendingScreen />;
}
