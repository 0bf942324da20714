import { invoke } from '../transport';

export const appInfoApi = {
  getPlatform: () => invoke<string>('get_platform'),
  openExternal: (url: string) => invoke<null>('open_external', { url }),
};
