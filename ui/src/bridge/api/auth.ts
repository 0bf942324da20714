import { invoke } from '../transport';
import { checked } from './checked';
import type { AuthState } from '../types';
import { onMember, onPayload, onSignal } from './subscribe';

export const authApi = {
  getAuthState: () => invoke<AuthState>(...checked('get_auth_state')),
  signIn: () => invoke<null>(...checked('sign_in')),
  saveToken: (token: string) => invoke<null>(...checked('save_token', { token })),
  signOut: () => invoke<null>(...checked('sign_out')),
  // The new token is not stored: the caller saves it.
  refreshToken: (token: string) => invoke<string>(...checked('refresh_token', { token })),
  onCallbackSuccess: (cb: (token: string) => void) => onMember('auth:callback-success', 'token', cb),
  onCallbackError: (cb: (message: string) => void) => onPayload('auth:callback-error', cb),
  onSignedOut: (cb: () => void) => onSignal('auth:signed-out', cb),
};
