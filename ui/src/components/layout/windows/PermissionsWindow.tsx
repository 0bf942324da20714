// The permissions window's screen.
export { PermissionsScreen as PermissionsWindow } from './PermissionsScreen';
