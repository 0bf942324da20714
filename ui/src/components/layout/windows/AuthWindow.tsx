// The sign-in window's screen.
export { SignInScreen as AuthWindow } from './SignInScreen';
