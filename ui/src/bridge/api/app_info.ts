import { invoke } from '../transport';
import { checked } from './checked';

export const appInfoApi = {
  getPlatform: () => invoke<string>(...checked('get_platform')),
  openExternal: (url: string) => invoke<null>(...checked('open_external', { url })),
};
