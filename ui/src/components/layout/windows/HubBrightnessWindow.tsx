// The opacity popover of the main bar (loaded on first use).
import { PendingScreen } from './PendingScreen';

export default function HubBrightnessWindow() {
  return <PendingScreen />;
}
