// Hand-written code that implements and calls the generated Greeter service.
package server

import (
	"context"

	"example.com/pbfix/api"
)

// Impl answers greetings.
type Impl struct {
	api.UnimplementedGreeterServer
}

func (s *Impl) SayHello(ctx context.Context, in *api.HelloRequest) (*api.HelloReply, error) {
	return &api.HelloReply{Message: "hi " + in.GetName(), Color: api.Color_COLOR_RED}, nil
}

func (s *Impl) Chat(stream api.Greeter_ChatServer) error { return nil }

// Call greets twice through a client.
func Call(c api.GreeterClient) {
	_, _ = c.SayHello(context.Background(), &api.HelloRequest{})
	_, _ = c.SayHello(context.Background(), &api.HelloRequest{Name: "x"})
}
