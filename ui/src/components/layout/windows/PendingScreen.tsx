// What a window shows while its screen is not built yet: a centred card with the product name and
// the window's route, in the window's theme.
import { useWindowRoute } from '../../../hooks/useWindowRoute';

export const PRODUCT_NAME = 'Vrix';

export function PendingScreen() {
  const { route } = useWindowRoute();
  const shown = route.startsWith('/') ? route : `/${route}`;
  return (
    <div className="vrix-centered" data-screen="pending">
      <div className="vrix-pending-card glass-card">
        <div className="vrix-pending-name">{PRODUCT_NAME}</div>
        <div className="vrix-pending-route">{shown}</div>
      </div>
    </div>
  );
}
