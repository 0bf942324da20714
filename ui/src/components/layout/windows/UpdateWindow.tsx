// The update window's screen.
export { UpdateWindowRoute as UpdateWindow } from '../../update/UpdateComponent';
