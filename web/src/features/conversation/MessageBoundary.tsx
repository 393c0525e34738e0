// A render failure inside one message (or one of its files) ends in a short line in its place:
// a peer's odd message must never take the whole window down.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { cn } from '../../lib/format';

export const RENDER_FAILED_TEXT = 'Сообщение не удалось показать';

export interface MessageBoundaryProps {
  /** A new value (the message after an edit) tries the render again. */
  resetKey: unknown;
  /** Given to the line that stands in, so jumps to the message still find it. */
  fallbackId?: string;
  className?: string;
  children: ReactNode;
}

interface State {
  failed: boolean;
}

export class MessageBoundary extends Component<MessageBoundaryProps, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(thrown: unknown, info: ErrorInfo): void {
    // The failure only: what the message said stays out of the log.
    console.error('a message could not be shown', thrown, info.componentStack);
  }

  override componentDidUpdate(previous: MessageBoundaryProps): void {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) {
      this.setState({ failed: false });
    }
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div
        id={this.props.fallbackId}
        data-render-failed
        className={cn('text-[13px] leading-5 text-fg-muted italic', this.props.className)}
      >
        {RENDER_FAILED_TEXT}
      </div>
    );
  }
}
