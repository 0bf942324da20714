import { invoke } from '../transport';
import type { AuthState } from '../types';
import { onMember, onPayload, onSignal } from './subscribe';

export const authApi = {
  getAuthState: () => invoke<AuthState>('get_auth_state'),
  signIn: () => invoke<null>('sign_in'),
  saveToken: (token: string) => invoke<null>('save_token', { token }),
  signOut: () => invoke<null>('sign_out'),
  // The new token is not stored: the caller saves it.
  refreshToken: (token: string) => invoke<string>('refresh_token', { token }),
  onCallbackSuccess: (cb: (token: string) => void) => onMember('auth:callback-success', 'token', cb),
  onCallbackError: (cb: (message: string) => void) => onPayload('auth:callback-error', cb),
  onSignedOut: (cb: () => void) => onSignal('auth:signed-out', cb),
};
