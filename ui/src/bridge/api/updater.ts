import { invoke } from '../transport';
import type { UpdateInfo } from '../types';
import { onMember, onSignal } from './subscribe';

export const updaterApi = {
  checkForUpdate: () => invoke<UpdateInfo>('check_for_update'),
  installUpdate: () => invoke<null>('install_update'),
  onProgress: (cb: (percent: number) => void) => onMember('update:progress', 'percent', cb),
  onReady: (cb: () => void) => onSignal('update:ready', cb),
};
