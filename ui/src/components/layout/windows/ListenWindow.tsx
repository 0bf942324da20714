// The Listen window (loaded on first use).
import { ListenWindow as ListenScreen } from '../../listen/ListenWindow';

export default function ListenWindow() {
  return <ListenScreen />;
}
