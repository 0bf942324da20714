// The Ask window (loaded on first use).
import { InputWindow } from './InputWindow';

export default function AskWindow() {
  return <InputWindow />;
}
