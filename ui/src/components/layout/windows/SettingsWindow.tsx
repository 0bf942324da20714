// The Settings window (loaded on first use).
import { PendingScreen } from './PendingScreen';

export default function SettingsWindow() {
  return <PendingScreen />;
}
