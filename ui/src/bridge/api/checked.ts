// A command's name and argument object, checked against the native command table (commands.ts)
// where the command is in it; commands native code does not build yet keep their wrapper's shape.
import type { CommandArgs, CommandName } from '../commands';

export type ArgsOf<N extends string> = N extends CommandName ? CommandArgs[N] : Record<string, unknown>;

export function checked<N extends string>(command: N, args?: ArgsOf<N>): [N, Record<string, unknown> | undefined] {
  return [command, args as Record<string, unknown> | undefined];
}
