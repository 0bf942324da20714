// A command's name and argument object, checked against the native command table (commands.ts): a
// name the table does not have, or arguments of the wrong shape, do not compile. Arguments may be left
// out only where the command needs none.
import type { CommandArgs, CommandName, CommandResult } from '../commands';
import { invoke } from '../transport';

type ArgsParameter<N extends CommandName> = Record<never, never> extends CommandArgs[N] ? [args?: CommandArgs[N]] : [args: CommandArgs[N]];

export function checked<N extends CommandName>(command: N, ...args: ArgsParameter<N>): [N, Record<string, unknown> | undefined] {
  return [command, args[0] as Record<string, unknown> | undefined];
}

// The commands that take no arguments, or only optional ones.
export type NoArgsCommand = { [N in CommandName]: Record<never, never> extends CommandArgs[N] ? N : never }[CommandName];

// A call of a command whose answer a native record describes: its answer has that record's type, so
// reading a member the record does not have does not compile.
export function call<N extends CommandName & keyof CommandResult>(command: N, ...args: ArgsParameter<N>): Promise<CommandResult[N]> {
  return invoke<CommandResult[N]>(...checked(command, ...args));
}
