import { invoke } from '../transport';
import { checked } from './checked';
import type { UpdateInfo } from '../types';
import { onMember, onSignal } from './subscribe';

export const updaterApi = {
  checkForUpdate: () => invoke<UpdateInfo>(...checked('check_for_update')),
  installUpdate: () => invoke<null>(...checked('install_update')),
  onProgress: (cb: (percent: number) => void) => onMember('update:progress', 'percent', cb),
  onReady: (cb: () => void) => onSignal('update:ready', cb),
};
