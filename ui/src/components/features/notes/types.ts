import type { Locale } from '../../../i18n/useLocale';

export type Translate = Locale['t'];
export type SidebarSelection = 'all' | 'auto' | 'manual' | 'favorites' | 'archived' | null;
export type ViewMode = 'tiles' | 'cards';
